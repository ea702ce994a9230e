# es-ES: common

language-name = Español (España)
save = Guardar
cancel = Cancelar
remove = Quitar
enable = Activar
disable = Desactivar
