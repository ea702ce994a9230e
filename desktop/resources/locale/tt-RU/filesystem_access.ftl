# tt-RU: filesystem access
