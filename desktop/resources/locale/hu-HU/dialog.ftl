# hu-HU: dialog

dialog-ok = OK
dialog-cancel = Mégse
