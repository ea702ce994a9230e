# sk-SK: bookmarks
