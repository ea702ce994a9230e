# zh-TW: export bundle
