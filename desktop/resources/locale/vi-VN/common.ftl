# vi-VN: common

language-name = Tiếng Việt (Việt Nam)
save = Lưu
cancel = Hủy
remove = Xóa
enable = Bật
disable = Tắt
