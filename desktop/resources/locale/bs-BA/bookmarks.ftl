# bs-BA: bookmarks
