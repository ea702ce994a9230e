# sk-SK: export bundle
