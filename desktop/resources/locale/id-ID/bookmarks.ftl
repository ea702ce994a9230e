# id-ID: bookmarks
