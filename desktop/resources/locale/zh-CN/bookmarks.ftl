# zh-CN: bookmarks
