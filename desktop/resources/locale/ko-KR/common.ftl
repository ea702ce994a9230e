# ko-KR: common

language-name = 한국어 (대한민국)
save = 저장
cancel = 취소
remove = 제거
enable = 사용
disable = 사용 안 함
