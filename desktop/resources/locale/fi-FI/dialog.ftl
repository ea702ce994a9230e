# fi-FI: dialog

dialog-ok = OK
dialog-cancel = Peruuta
