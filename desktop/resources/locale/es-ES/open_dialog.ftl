# es-ES: open dialog
