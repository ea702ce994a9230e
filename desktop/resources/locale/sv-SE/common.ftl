# sv-SE: common

language-name = Svenska (Sverige)
save = Spara
cancel = Avbryt
remove = Ta bort
enable = Aktivera
disable = Inaktivera
