# eo-UY: file picker
