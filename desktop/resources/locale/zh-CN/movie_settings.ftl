# zh-CN: movie settings
