# pt-BR: movie settings
