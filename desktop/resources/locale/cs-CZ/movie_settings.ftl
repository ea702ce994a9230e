# cs-CZ: movie settings
