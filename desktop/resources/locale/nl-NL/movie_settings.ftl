# nl-NL: movie settings
