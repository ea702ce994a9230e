# sv-SE: file picker
