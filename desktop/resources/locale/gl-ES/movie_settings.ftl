# gl-ES: movie settings
