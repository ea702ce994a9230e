# es-ES: file picker
