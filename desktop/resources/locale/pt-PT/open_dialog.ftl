# pt-PT: open dialog
