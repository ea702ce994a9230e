# hu-HU: path or url field
