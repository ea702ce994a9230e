# ja-JP: bookmarks
