# tr-TR: filesystem access
