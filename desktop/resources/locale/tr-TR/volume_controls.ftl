# tr-TR: volume controls
