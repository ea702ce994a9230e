# sr-SP: file picker
