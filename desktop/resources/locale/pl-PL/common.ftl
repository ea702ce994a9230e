# pl-PL: common

language-name = Polski (Polska)
save = Zapisz
cancel = Anuluj
remove = Usuń
enable = Włącz
disable = Wyłącz
