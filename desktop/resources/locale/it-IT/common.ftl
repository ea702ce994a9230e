# it-IT: common

language-name = Italiano (Italia)
save = Salva
cancel = Annulla
remove = Rimuovi
enable = Attiva
disable = Disattiva
