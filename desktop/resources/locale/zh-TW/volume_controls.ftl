# zh-TW: volume controls
