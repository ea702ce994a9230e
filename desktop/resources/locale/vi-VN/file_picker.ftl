# vi-VN: file picker
