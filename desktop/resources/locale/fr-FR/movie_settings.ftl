# fr-FR: movie settings
