# zh-CN: message
