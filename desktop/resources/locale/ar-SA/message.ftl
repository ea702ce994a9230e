# ar-SA: message
