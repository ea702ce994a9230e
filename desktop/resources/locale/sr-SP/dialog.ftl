# sr-SP: dialog

dialog-ok = У реду
dialog-cancel = Откажи
