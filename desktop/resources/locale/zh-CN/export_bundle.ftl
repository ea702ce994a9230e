# zh-CN: export bundle
