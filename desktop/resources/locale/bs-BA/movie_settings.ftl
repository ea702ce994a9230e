# bs-BA: movie settings
