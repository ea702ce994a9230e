# vi-VN: message
