# sr-CS: open url
