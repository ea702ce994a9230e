# nb-NO: file picker
