# gl-ES: export bundle
