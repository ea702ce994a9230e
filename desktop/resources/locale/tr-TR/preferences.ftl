# tr-TR: preferences

language = Dil
