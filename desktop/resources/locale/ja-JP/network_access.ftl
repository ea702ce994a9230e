# ja-JP: network access
