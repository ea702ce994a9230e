# uk-UA: common

language-name = Українська (Україна)
save = Зберегти
cancel = Скасувати
remove = Вилучити
enable = Увімкнути
disable = Вимкнути
