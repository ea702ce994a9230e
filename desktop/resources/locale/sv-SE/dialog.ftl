# sv-SE: dialog

dialog-ok = OK
dialog-cancel = Avbryt
