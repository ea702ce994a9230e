# vi-VN: dialog

dialog-ok = OK
dialog-cancel = Hủy
