# es-ES: main menu

file-menu = Archivo
help-menu = Ayuda
view-menu = Ver
view-menu-fullscreen = Pantalla completa
