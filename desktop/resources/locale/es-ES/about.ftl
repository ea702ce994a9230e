# es-ES: about
