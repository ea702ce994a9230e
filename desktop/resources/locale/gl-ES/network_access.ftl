# gl-ES: network access
