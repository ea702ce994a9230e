# ro-RO: volume controls
