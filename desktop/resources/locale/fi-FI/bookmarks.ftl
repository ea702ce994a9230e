# fi-FI: bookmarks
