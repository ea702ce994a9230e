# zh-TW: open dialog
