# pt-BR: export bundle
