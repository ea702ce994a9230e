# nl-NL: main menu

file-menu = Bestand
help-menu = Help
view-menu = Beeld
view-menu-fullscreen = Volledig scherm
