# sr-SP: open dialog
