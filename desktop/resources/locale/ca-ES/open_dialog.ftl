# ca-ES: open dialog
