# es-ES: export bundle
