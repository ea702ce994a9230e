# pt-BR: file picker
