# fr-FR: message
