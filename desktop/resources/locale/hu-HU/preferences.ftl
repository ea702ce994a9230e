# hu-HU: preferences

language = Nyelv
