# nl-NL: file picker
