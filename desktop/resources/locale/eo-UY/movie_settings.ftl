# eo-UY: movie settings
