# nl-NL: path or url field
