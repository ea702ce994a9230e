# ko-KR: preferences

language = 언어
