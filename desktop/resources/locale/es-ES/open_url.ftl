# es-ES: open url
