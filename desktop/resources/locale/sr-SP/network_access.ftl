# sr-SP: network access
