# tr-TR: movie settings
