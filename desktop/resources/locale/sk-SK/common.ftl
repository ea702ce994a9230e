# sk-SK: common

language-name = Slovenčina (Slovensko)
save = Uložiť
cancel = Zrušiť
remove = Odstrániť
enable = Povoliť
disable = Zakázať
