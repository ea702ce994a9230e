# sk-SK: dialog

dialog-ok = OK
dialog-cancel = Zrušiť
