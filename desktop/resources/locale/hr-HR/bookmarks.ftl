# hr-HR: bookmarks
