# ca-ES: path or url field
