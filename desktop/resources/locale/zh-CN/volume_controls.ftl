# zh-CN: volume controls
