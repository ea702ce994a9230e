# tr-TR: context menu

context-menu-exit-fullscreen = Tam ekrandan çık
