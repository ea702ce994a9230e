# ko-KR: volume controls
