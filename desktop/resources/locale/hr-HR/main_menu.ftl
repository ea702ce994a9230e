# hr-HR: main menu

file-menu = Datoteka
help-menu = Pomoć
view-menu = Prikaz
view-menu-fullscreen = Cijeli zaslon
