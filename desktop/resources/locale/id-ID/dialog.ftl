# id-ID: dialog

dialog-ok = OK
dialog-cancel = Batal
