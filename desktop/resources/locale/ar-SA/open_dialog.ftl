# ar-SA: open dialog
