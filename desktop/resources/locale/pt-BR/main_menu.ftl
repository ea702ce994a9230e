# pt-BR: main menu

file-menu = Arquivo
help-menu = Ajuda
view-menu = Exibir
view-menu-fullscreen = Tela cheia
