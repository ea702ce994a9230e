# pt-PT: movie settings
