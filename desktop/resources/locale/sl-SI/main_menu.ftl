# sl-SI: main menu

file-menu = Datoteka
help-menu = Pomoč
view-menu = Pogled
view-menu-fullscreen = Celozaslonski način
