# sr-SP: open url
