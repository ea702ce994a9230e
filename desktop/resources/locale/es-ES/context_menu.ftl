# es-ES: context menu

context-menu-exit-fullscreen = Salir de pantalla completa
