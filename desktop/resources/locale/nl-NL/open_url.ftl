# nl-NL: open url
