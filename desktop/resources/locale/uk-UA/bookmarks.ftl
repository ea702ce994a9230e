# uk-UA: bookmarks
