# ar-SA: open url
