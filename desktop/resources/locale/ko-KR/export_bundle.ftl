# ko-KR: export bundle
