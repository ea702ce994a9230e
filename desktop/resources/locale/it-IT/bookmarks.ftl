# it-IT: bookmarks
