# it-IT: dialog

dialog-ok = OK
dialog-cancel = Annulla
