# zh-CN: file picker
