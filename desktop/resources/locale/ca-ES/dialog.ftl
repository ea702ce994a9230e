# ca-ES: dialog

dialog-ok = D'acord
dialog-cancel = Cancel·la
