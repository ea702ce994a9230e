# pt-PT: common

language-name = Português (Portugal)
save = Guardar
cancel = Cancelar
remove = Remover
enable = Ativar
disable = Desativar
