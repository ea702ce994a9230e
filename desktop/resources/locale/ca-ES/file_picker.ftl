# ca-ES: file picker
