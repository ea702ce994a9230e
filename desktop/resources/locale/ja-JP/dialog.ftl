# ja-JP: dialog

dialog-ok = OK
dialog-cancel = キャンセル
