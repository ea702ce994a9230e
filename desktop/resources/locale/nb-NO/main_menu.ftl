# nb-NO: main menu

file-menu = Fil
help-menu = Hjelp
view-menu = Vis
view-menu-fullscreen = Fullskjerm
