# es-ES: filesystem access
