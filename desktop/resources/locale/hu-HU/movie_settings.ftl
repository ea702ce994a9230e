# hu-HU: movie settings
