# es-ES: movie settings
