# gl-ES: context menu
