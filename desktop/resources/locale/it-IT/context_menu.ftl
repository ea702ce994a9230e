# it-IT: context menu

context-menu-exit-fullscreen = Esci da schermo intero
