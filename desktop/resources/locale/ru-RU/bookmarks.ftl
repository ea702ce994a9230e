# ru-RU: bookmarks
