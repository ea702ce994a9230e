# sk-SK: movie settings
