# hu-HU: message
