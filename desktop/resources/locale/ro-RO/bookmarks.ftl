# ro-RO: bookmarks
