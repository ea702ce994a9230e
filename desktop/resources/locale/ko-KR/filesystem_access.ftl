# ko-KR: filesystem access
