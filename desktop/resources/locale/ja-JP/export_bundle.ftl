# ja-JP: export bundle
