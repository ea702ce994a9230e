# nb-NO: context menu

context-menu-exit-fullscreen = Avslutt fullskjerm
