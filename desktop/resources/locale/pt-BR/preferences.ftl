# pt-BR: preferences

language = Idioma
