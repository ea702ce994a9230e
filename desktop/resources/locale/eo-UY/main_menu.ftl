# eo-UY: main menu
