# zh-CN: filesystem access
