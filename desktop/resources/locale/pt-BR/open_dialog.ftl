# pt-BR: open dialog
