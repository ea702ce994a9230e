# sl-SI: bookmarks
