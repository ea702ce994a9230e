# it-IT: open dialog
