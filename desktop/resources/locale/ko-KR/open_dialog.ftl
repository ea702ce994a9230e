# ko-KR: open dialog
