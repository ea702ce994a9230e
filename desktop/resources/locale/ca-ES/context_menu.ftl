# ca-ES: context menu

context-menu-exit-fullscreen = Surt de la pantalla completa
