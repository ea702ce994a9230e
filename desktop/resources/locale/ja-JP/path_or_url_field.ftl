# ja-JP: path or url field
