# ro-RO: file picker
