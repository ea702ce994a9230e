# es-ES: bookmarks
