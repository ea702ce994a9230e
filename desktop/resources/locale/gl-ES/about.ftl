# gl-ES: about
