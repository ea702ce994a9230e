# ca-ES: movie settings
