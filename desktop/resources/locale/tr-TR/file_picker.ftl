# tr-TR: file picker
