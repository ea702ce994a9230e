# pl-PL: bookmarks
