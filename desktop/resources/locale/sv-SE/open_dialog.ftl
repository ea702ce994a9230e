# sv-SE: open dialog
