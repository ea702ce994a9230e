# sr-SP: about
