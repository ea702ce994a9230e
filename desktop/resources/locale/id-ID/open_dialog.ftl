# id-ID: open dialog
