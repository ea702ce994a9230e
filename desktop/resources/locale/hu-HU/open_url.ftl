# hu-HU: open url
