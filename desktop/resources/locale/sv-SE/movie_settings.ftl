# sv-SE: movie settings
