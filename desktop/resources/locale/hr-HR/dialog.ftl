# hr-HR: dialog

dialog-ok = U redu
dialog-cancel = Odustani
