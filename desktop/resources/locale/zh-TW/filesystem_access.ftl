# zh-TW: filesystem access
