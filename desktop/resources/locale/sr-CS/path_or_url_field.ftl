# sr-CS: path or url field
