# fr-FR: bookmarks
