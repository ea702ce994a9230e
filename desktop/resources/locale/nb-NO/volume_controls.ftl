# nb-NO: volume controls
