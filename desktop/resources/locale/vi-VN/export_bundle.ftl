# vi-VN: export bundle
