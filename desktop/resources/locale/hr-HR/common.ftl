# hr-HR: common

language-name = Hrvatski (Hrvatska)
save = Spremi
cancel = Odustani
remove = Ukloni
enable = Omogući
disable = Onemogući
