# zh-TW: preferences

language = 語言
