# ko-KR: context menu

context-menu-exit-fullscreen = 전체 화면 종료
