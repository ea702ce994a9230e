# ar-SA: filesystem access
