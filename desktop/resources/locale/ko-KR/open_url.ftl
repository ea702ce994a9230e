# ko-KR: open url
