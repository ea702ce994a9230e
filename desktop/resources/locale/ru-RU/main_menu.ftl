# ru-RU: main menu

file-menu = Файл
help-menu = Справка
view-menu = Вид
view-menu-fullscreen = Полноэкранный режим
