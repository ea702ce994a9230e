# sr-SP: bookmarks
