# sr-SP: filesystem access
