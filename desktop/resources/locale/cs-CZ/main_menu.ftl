# cs-CZ: main menu

file-menu = Soubor
help-menu = Nápověda
view-menu = Zobrazit
view-menu-fullscreen = Celá obrazovka
