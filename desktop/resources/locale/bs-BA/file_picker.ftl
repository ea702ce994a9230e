# bs-BA: file picker
