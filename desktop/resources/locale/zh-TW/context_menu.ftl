# zh-TW: context menu

context-menu-exit-fullscreen = 結束全螢幕
