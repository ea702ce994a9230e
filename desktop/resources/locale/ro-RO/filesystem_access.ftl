# ro-RO: filesystem access
