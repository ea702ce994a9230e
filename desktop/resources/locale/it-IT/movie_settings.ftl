# it-IT: movie settings
