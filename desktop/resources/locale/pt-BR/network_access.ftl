# pt-BR: network access
