# tr-TR: dialog

dialog-ok = Tamam
dialog-cancel = İptal
