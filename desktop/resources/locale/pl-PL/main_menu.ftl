# pl-PL: main menu

file-menu = Plik
help-menu = Pomoc
view-menu = Widok
view-menu-fullscreen = Pełny ekran
