# ja-JP: preferences

language = 言語
