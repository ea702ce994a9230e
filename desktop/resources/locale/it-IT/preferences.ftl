# it-IT: preferences

language = Lingua
