# sr-CS: about
