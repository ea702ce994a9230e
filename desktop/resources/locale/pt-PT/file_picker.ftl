# pt-PT: file picker
