# tr-TR: export bundle
