# vi-VN: network access
