# es-ES: dialog

dialog-ok = Aceptar
dialog-cancel = Cancelar
