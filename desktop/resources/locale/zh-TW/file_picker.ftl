# zh-TW: file picker
