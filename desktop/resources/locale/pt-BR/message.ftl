# pt-BR: message
