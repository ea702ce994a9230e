# vi-VN: main menu

file-menu = Tệp
help-menu = Trợ giúp
view-menu = Xem
view-menu-fullscreen = Toàn màn hình
