# ar-SA: bookmarks
