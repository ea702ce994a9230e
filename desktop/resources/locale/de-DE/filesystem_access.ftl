# de-DE: filesystem access
