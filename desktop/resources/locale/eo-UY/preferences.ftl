# eo-UY: preferences
