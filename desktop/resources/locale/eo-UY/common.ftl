# eo-UY: common
