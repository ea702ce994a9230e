# ca-ES: about
