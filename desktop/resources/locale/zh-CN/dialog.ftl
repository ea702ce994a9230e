# zh-CN: dialog

dialog-ok = 确定
dialog-cancel = 取消
