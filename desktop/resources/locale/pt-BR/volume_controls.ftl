# pt-BR: volume controls
