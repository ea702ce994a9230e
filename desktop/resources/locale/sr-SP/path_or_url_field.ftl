# sr-SP: path or url field
