# tr-TR: open url
