# sr-SP: message
