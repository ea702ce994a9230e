# tr-TR: open dialog
