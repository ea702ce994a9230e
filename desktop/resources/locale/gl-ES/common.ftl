# gl-ES: common
