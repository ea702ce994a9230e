# ru-RU: common

language-name = Русский (Россия)
save = Сохранить
cancel = Отмена
remove = Удалить
enable = Включить
disable = Отключить
