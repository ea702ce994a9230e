# es-ES: preferences

language = Idioma
