# de-DE: bookmarks
