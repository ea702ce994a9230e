# sr-CS: dialog

dialog-ok = U redu
dialog-cancel = Otkaži
