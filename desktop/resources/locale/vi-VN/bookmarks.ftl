# vi-VN: bookmarks
