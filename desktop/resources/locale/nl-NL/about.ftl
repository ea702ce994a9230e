# nl-NL: about
