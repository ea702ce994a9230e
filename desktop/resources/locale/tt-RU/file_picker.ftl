# tt-RU: file picker
