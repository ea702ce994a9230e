# he-IL: bookmarks
