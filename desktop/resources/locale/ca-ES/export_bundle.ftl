# ca-ES: export bundle
