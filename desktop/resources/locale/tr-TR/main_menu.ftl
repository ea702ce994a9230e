# tr-TR: main menu

file-menu = Dosya
help-menu = Yardım
view-menu = Görünüm
view-menu-fullscreen = Tam ekran
