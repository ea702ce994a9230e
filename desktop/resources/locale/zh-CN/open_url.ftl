# zh-CN: open url
