# hu-HU: volume controls
