# pt-PT: dialog

dialog-ok = OK
dialog-cancel = Cancelar
