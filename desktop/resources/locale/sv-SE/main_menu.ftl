# sv-SE: main menu

file-menu = Arkiv
help-menu = Hjälp
view-menu = Visa
view-menu-fullscreen = Helskärm
