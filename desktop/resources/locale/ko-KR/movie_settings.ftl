# ko-KR: movie settings
