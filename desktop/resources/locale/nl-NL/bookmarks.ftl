# nl-NL: bookmarks
