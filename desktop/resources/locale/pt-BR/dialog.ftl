# pt-BR: dialog

dialog-ok = OK
dialog-cancel = Cancelar
