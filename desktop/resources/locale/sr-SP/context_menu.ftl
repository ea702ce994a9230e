# sr-SP: context menu

context-menu-exit-fullscreen = Изађи из целог екрана
