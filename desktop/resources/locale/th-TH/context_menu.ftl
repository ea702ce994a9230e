# th-TH: context menu

context-menu-exit-fullscreen = ออกจากโหมดเต็มจอ
