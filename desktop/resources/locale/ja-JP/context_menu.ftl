# ja-JP: context menu

context-menu-exit-fullscreen = 全画面表示を終了
