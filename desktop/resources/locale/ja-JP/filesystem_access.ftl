# ja-JP: filesystem access
