# fr-FR: dialog

dialog-ok = OK
dialog-cancel = Annuler
