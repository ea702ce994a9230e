# ko-KR: main menu

file-menu = 파일
help-menu = 도움말
view-menu = 보기
view-menu-fullscreen = 전체 화면
