# ca-ES: main menu

file-menu = Fitxer
help-menu = Ajuda
view-menu = Visualització
view-menu-fullscreen = Pantalla completa
