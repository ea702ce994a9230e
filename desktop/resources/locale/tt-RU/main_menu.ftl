# tt-RU: main menu

file-menu = Файл
help-menu = Ярдәм
view-menu = Күренеш
view-menu-fullscreen = Тулы экран
