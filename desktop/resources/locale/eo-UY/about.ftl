# eo-UY: about
