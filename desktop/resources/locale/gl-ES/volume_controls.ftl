# gl-ES: volume controls
