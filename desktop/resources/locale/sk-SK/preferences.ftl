# sk-SK: preferences

language = Jazyk
