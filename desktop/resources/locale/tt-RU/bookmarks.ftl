# tt-RU: bookmarks
