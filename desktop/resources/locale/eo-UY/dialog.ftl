# eo-UY: dialog
