# fr-FR: volume controls
