# zh-CN: main menu

file-menu = 文件
help-menu = 帮助
view-menu = 视图
view-menu-fullscreen = 全屏
