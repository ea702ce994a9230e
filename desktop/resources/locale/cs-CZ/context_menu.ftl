# cs-CZ: context menu

context-menu-exit-fullscreen = Ukončit režim celé obrazovky
