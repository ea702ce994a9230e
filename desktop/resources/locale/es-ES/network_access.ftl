# es-ES: network access
