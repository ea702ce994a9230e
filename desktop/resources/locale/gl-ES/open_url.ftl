# gl-ES: open url
