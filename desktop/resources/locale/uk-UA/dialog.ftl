# uk-UA: dialog

dialog-ok = Гаразд
dialog-cancel = Скасувати
