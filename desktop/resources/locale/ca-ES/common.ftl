# ca-ES: common

language-name = Català (Espanya)
save = Desa
cancel = Cancel·la
remove = Elimina
enable = Activa
disable = Desactiva
