# eo-UY: network access
