# pl-PL: open dialog
