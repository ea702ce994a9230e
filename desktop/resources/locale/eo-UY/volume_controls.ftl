# eo-UY: volume controls
