# ko-KR: dialog

dialog-ok = 확인
dialog-cancel = 취소
