# sk-SK: filesystem access
