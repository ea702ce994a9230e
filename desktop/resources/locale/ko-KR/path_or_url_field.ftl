# ko-KR: path or url field
