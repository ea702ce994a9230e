# ja-JP: open url
