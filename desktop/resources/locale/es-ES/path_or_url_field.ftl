# es-ES: path or url field
