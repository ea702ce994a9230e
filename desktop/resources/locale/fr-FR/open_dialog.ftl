# fr-FR: open dialog
