# eo-UY: bookmarks
