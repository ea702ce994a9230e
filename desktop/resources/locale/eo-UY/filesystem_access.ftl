# eo-UY: filesystem access
