# eo-UY: path or url field
