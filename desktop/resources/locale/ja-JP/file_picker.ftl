# ja-JP: file picker
