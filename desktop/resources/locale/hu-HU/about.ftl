# hu-HU: about
