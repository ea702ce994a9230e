# tr-TR: path or url field
