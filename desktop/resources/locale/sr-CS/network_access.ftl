# sr-CS: network access
