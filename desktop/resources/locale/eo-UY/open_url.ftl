# eo-UY: open url
