# gl-ES: main menu
