# fr-FR: network access
