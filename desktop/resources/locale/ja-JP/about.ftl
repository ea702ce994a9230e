# ja-JP: about
