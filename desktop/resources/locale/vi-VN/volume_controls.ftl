# vi-VN: volume controls
