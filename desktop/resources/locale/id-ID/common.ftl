# id-ID: common

language-name = Bahasa Indonesia (Indonesia)
save = Simpan
cancel = Batal
remove = Hapus
enable = Aktifkan
disable = Nonaktifkan
