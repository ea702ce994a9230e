# zh-CN: network access
