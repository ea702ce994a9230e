# ca-ES: preferences

language = Idioma
