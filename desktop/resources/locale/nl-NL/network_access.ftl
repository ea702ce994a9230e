# nl-NL: network access
