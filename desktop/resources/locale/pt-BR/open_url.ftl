# pt-BR: open url
