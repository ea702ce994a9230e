# id-ID: file picker
