# hu-HU: network access
