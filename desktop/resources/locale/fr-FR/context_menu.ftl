# fr-FR: context menu

context-menu-exit-fullscreen = Quitter le plein écran
