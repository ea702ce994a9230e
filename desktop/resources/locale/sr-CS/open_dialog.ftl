# sr-CS: open dialog
