# vi-VN: context menu

context-menu-exit-fullscreen = Thoát toàn màn hình
