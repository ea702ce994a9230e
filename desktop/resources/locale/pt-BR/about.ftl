# pt-BR: about
