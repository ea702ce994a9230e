# vi-VN: open dialog
