# bs-BA: common

language-name = Bosanski (Bosna i Hercegovina)
save = Sačuvaj
cancel = Otkaži
remove = Ukloni
enable = Omogući
disable = Onemogući
