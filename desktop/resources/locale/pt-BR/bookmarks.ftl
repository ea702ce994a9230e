# pt-BR: bookmarks
