# nl-NL: export bundle
