# tr-TR: bookmarks
