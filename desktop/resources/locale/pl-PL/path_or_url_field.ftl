# pl-PL: path or url field
