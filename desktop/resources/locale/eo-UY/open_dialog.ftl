# eo-UY: open dialog
