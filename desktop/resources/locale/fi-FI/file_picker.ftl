# fi-FI: file picker
