# pt-PT: preferences

language = Idioma
