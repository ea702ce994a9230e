# hu-HU: main menu

file-menu = Fájl
help-menu = Súgó
view-menu = Nézet
view-menu-fullscreen = Teljes képernyő
