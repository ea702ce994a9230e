# es-ES: volume controls
