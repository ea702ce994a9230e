# gl-ES: dialog
