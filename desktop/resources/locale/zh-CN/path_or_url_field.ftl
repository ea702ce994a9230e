# zh-CN: path or url field
