# ca-ES: bookmarks
