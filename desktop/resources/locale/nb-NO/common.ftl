# nb-NO: common

language-name = Norsk bokmål (Norge)
save = Lagre
cancel = Avbryt
remove = Fjern
enable = Aktiver
disable = Deaktiver
