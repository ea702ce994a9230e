# hu-HU: open dialog
