# ro-RO: dialog

dialog-ok = OK
dialog-cancel = Anulează
