# nb-NO: bookmarks
