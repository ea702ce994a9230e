# uk-UA: main menu

file-menu = Файл
help-menu = Довідка
view-menu = Вигляд
view-menu-fullscreen = Повний екран
