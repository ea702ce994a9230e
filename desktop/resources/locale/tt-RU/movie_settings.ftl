# tt-RU: movie settings
