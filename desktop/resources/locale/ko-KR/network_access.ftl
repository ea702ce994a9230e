# ko-KR: network access
