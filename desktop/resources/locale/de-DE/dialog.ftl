# de-DE: dialog

dialog-ok = OK
dialog-cancel = Abbrechen
