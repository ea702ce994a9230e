# sk-SK: file picker
