# sk-SK: path or url field
