# eo-UY: context menu
