# nl-NL: message
