# pt-PT: bookmarks
