# sr-CS: movie settings
