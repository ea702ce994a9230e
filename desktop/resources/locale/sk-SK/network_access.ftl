# sk-SK: network access
