# fi-FI: filesystem access
