# it-IT: filesystem access
