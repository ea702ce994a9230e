# nb-NO: open dialog
