# it-IT: main menu

file-menu = File
help-menu = Aiuto
view-menu = Visualizza
view-menu-fullscreen = Schermo intero
