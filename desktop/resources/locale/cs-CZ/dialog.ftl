# cs-CZ: dialog

dialog-ok = OK
dialog-cancel = Zrušit
