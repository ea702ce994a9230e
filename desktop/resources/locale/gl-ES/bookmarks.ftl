# gl-ES: bookmarks
