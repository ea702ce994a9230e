# fr-FR: open url
