# zh-TW: dialog

dialog-ok = 確定
dialog-cancel = 取消
