# ja-JP: movie settings
