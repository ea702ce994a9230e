# pl-PL: filesystem access
