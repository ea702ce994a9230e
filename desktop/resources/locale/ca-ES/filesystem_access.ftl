# ca-ES: filesystem access
