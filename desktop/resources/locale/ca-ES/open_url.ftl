# ca-ES: open url
