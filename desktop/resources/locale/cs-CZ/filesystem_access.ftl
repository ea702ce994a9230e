# cs-CZ: filesystem access
