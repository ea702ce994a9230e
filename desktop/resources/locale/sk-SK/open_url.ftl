# sk-SK: open url
