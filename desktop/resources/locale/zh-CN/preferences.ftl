# zh-CN: preferences

language = 语言
