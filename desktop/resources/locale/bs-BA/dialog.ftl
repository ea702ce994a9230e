# bs-BA: dialog

dialog-ok = U redu
dialog-cancel = Otkaži
