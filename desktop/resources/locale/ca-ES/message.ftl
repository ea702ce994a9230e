# ca-ES: message
