# es-ES: message
