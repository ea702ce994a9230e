# sr-CS: filesystem access
