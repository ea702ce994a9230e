# sr-CS: main menu

file-menu = Datoteka
help-menu = Pomoć
view-menu = Prikaz
view-menu-fullscreen = Ceo ekran
