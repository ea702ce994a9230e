# gl-ES: preferences
