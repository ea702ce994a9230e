# nb-NO: path or url field
