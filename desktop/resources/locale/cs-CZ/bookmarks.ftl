# cs-CZ: bookmarks
