# th-TH: open dialog
