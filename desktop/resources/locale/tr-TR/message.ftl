# tr-TR: message
