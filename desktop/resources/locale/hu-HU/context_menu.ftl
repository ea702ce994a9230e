# hu-HU: context menu

context-menu-exit-fullscreen = Kilépés a teljes képernyőből
