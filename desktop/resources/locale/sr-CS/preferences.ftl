# sr-CS: preferences

language = Jezik
