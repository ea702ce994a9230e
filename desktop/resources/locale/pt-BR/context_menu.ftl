# pt-BR: context menu

context-menu-exit-fullscreen = Sair da tela cheia
