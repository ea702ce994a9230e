# pl-PL: file picker
