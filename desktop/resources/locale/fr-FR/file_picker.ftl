# fr-FR: file picker
