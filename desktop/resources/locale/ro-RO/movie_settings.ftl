# ro-RO: movie settings
