# vi-VN: preferences

language = Ngôn ngữ
