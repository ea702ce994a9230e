# zh-TW: about
