# sr-SP: preferences

language = Језик
