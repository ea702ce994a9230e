# id-ID: movie settings
