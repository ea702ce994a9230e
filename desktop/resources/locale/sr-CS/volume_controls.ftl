# sr-CS: volume controls
