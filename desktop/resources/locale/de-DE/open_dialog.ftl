# de-DE: open dialog
