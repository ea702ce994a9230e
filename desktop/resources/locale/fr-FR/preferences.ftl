# fr-FR: preferences

language = Langue
