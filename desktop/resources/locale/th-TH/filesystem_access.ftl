# th-TH: filesystem access
