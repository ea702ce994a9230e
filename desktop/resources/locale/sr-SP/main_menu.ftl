# sr-SP: main menu

file-menu = Датотека
help-menu = Помоћ
view-menu = Приказ
view-menu-fullscreen = Цео екран
