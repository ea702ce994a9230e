# hr-HR: context menu

context-menu-exit-fullscreen = Izađi iz cijelog zaslona
