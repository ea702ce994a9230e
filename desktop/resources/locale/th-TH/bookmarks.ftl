# th-TH: bookmarks
