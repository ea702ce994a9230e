# ro-RO: main menu

file-menu = Fișier
help-menu = Ajutor
view-menu = Vizualizare
view-menu-fullscreen = Ecran complet
