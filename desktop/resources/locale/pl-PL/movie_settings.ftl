# pl-PL: movie settings
