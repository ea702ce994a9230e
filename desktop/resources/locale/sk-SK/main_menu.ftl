# sk-SK: main menu

file-menu = Súbor
help-menu = Pomocník
view-menu = Zobraziť
view-menu-fullscreen = Celá obrazovka
