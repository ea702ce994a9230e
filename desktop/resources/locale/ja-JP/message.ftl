# ja-JP: message
