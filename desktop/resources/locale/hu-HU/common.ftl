# hu-HU: common

language-name = Magyar (Magyarország)
save = Mentés
cancel = Mégse
remove = Eltávolítás
enable = Engedélyezés
disable = Letiltás
