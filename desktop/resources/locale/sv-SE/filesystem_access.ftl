# sv-SE: filesystem access
