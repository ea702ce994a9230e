# sr-CS: export bundle
