# fi-FI: main menu

file-menu = Tiedosto
help-menu = Ohje
view-menu = Näytä
view-menu-fullscreen = Koko näyttö
