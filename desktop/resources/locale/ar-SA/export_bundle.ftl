# ar-SA: export bundle
