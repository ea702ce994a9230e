# ko-KR: bookmarks
