# nb-NO: message
