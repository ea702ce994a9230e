# sv-SE: bookmarks
