# zh-CN: open dialog
