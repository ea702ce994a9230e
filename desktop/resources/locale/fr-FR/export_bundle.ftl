# fr-FR: export bundle
