# ko-KR: file picker
