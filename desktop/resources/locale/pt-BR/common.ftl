# pt-BR: common

language-name = Português (Brasil)
save = Salvar
cancel = Cancelar
remove = Remover
enable = Ativar
disable = Desativar
