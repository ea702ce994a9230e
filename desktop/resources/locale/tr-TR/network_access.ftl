# tr-TR: network access
