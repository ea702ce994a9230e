# ru-RU: preferences

language = Язык
