# sr-SP: volume controls
