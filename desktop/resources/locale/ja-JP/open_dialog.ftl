# ja-JP: open dialog
