### Bookmarks

bookmarks-dialog = Manage Bookmarks
bookmark-dialog-add = Add Bookmark
bookmarks-dialog-name = Name
bookmarks-dialog-location = Location
bookmarks-dialog-no-bookmarks = There are no bookmarks right now
bookmarks-dialog-not-selected = Nothing to show
