# de-DE: movie settings
