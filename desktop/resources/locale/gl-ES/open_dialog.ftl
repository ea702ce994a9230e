# gl-ES: open dialog
