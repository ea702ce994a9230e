# tt-RU: context menu

context-menu-exit-fullscreen = Тулы экраннан чыгу
