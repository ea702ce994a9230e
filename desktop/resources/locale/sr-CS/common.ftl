# sr-CS: common

language-name = Srpski (Srbija, latinica)
save = Sačuvaj
cancel = Otkaži
remove = Ukloni
enable = Omogući
disable = Onemogući
