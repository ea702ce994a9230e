# sk-SK: open dialog
