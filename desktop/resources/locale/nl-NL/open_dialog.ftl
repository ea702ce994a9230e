# nl-NL: open dialog
