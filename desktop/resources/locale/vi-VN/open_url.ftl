# vi-VN: open url
