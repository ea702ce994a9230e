# id-ID: context menu

context-menu-exit-fullscreen = Keluar dari Layar Penuh
