# ca-ES: network access
