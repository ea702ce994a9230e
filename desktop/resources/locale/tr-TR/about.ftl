# tr-TR: about
