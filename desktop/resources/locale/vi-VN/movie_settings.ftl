# vi-VN: movie settings
