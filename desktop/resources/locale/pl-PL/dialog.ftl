# pl-PL: dialog

dialog-ok = OK
dialog-cancel = Anuluj
