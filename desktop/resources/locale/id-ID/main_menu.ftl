# id-ID: main menu

file-menu = Berkas
help-menu = Bantuan
view-menu = Tampilan
view-menu-fullscreen = Layar Penuh
