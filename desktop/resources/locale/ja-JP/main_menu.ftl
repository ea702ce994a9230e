# ja-JP: main menu

file-menu = ファイル
help-menu = ヘルプ
view-menu = 表示
view-menu-fullscreen = 全画面表示
