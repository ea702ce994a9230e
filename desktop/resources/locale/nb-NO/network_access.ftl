# nb-NO: network access
