# bs-BA: filesystem access
