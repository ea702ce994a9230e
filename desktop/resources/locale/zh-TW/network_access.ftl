# zh-TW: network access
