# sk-SK: context menu

context-menu-exit-fullscreen = Ukončiť režim celej obrazovky
