# de-DE: context menu

context-menu-exit-fullscreen = Vollbild beenden
