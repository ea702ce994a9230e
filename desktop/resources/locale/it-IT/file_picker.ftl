# it-IT: file picker
