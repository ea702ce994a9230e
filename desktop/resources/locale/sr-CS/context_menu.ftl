# sr-CS: context menu

context-menu-exit-fullscreen = Izađi iz celog ekrana
