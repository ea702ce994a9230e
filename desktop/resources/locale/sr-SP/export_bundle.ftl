# sr-SP: export bundle
