# ca-ES: volume controls
