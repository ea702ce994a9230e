# pt-BR: filesystem access
