# nb-NO: dialog

dialog-ok = OK
dialog-cancel = Avbryt
