# nl-NL: filesystem access
