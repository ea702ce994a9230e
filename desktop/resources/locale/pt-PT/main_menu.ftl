# pt-PT: main menu

file-menu = Ficheiro
help-menu = Ajuda
view-menu = Ver
view-menu-fullscreen = Ecrã inteiro
