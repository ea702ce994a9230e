# gl-ES: file picker
