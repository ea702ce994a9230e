# ja-JP: volume controls
