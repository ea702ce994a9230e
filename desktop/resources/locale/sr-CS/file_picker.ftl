# sr-CS: file picker
