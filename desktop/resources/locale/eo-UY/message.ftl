# eo-UY: message
