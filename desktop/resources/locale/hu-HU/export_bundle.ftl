# hu-HU: export bundle
