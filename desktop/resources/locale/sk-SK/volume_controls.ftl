# sk-SK: volume controls
