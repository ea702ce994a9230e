# zh-TW: message
