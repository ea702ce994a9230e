# sr-CS: bookmarks
