# zh-TW: movie settings
