# nl-NL: dialog

dialog-ok = OK
dialog-cancel = Annuleren
