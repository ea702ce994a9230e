# zh-CN: about
