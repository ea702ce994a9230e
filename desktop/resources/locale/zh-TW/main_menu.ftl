# zh-TW: main menu

file-menu = 檔案
help-menu = 說明
view-menu = 檢視
view-menu-fullscreen = 全螢幕
