# vi-VN: path or url field
