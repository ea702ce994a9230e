# zh-TW: path or url field
