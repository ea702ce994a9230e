# pt-PT: context menu

context-menu-exit-fullscreen = Sair do ecrã inteiro
