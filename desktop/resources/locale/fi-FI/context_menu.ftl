# fi-FI: context menu

context-menu-exit-fullscreen = Poistu koko näytön tilasta
