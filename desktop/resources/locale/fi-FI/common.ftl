# fi-FI: common

language-name = Suomi (Suomi)
save = Tallenna
cancel = Peruuta
remove = Poista
enable = Ota käyttöön
disable = Poista käytöstä
