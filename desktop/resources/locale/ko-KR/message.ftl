# ko-KR: message
