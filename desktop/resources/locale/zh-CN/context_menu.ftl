# zh-CN: context menu

context-menu-exit-fullscreen = 退出全屏
