# zh-TW: open url
