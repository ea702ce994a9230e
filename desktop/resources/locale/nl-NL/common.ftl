# nl-NL: common

language-name = Nederlands (Nederland)
save = Opslaan
cancel = Annuleren
remove = Verwijderen
enable = Inschakelen
disable = Uitschakelen
