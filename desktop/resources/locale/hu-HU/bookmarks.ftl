# hu-HU: bookmarks
