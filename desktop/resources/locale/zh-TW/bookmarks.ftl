# zh-TW: bookmarks
