# ro-RO: path or url field
