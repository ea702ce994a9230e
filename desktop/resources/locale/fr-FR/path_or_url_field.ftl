# fr-FR: path or url field
