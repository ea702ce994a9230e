# sr-SP: movie settings
