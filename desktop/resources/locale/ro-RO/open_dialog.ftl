# ro-RO: open dialog
