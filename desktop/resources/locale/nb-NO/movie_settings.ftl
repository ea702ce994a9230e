# nb-NO: movie settings
