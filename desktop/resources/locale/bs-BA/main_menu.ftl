# bs-BA: main menu

file-menu = Datoteka
help-menu = Pomoć
view-menu = Prikaz
view-menu-fullscreen = Preko cijelog ekrana
