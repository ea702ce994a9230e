# vi-VN: about
