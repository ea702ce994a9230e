# tt-RU: preferences

language = Тел
