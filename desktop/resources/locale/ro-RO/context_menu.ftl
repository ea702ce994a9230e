# ro-RO: context menu

context-menu-exit-fullscreen = Ieșire din ecran complet
