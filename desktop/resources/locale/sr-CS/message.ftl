# sr-CS: message
