# gl-ES: message
