# pt-PT: filesystem access
