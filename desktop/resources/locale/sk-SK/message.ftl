# sk-SK: message
