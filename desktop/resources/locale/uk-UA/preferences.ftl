# uk-UA: preferences

language = Мова
