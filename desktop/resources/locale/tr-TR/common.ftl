# tr-TR: common

language-name = Türkçe (Türkiye)
save = Kaydet
cancel = İptal
remove = Kaldır
enable = Etkinleştir
disable = Devre dışı bırak
