# ja-JP: common

language-name = 日本語 (日本)
save = 保存
cancel = キャンセル
remove = 削除
enable = 有効にする
disable = 無効にする
