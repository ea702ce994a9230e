# gl-ES: filesystem access
