# it-IT: path or url field
