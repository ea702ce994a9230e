# nl-NL: preferences

language = Taal
