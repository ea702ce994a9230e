# de-DE: main menu

file-menu = Datei
file-menu-open-file = Datei öffnen...
file-menu-open-directory = Ordner öffnen...
file-menu-close = Schließen
file-menu-exit = Beenden
help-menu = Hilfe
view-menu = Ansicht
view-menu-fullscreen = Vollbild
