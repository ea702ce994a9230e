# id-ID: filesystem access
