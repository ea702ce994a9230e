# hu-HU: file picker
