# bs-BA: context menu

context-menu-exit-fullscreen = Izađi iz prikaza preko cijelog ekrana
