# sk-SK: about
