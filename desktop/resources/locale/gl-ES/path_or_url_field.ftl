# gl-ES: path or url field
