# vi-VN: filesystem access
