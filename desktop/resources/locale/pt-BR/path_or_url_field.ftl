# pt-BR: path or url field
