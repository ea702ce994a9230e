# nl-NL: volume controls
