# ro-RO: common

language-name = Română (România)
save = Salvează
cancel = Anulează
remove = Elimină
enable = Activează
disable = Dezactivează
