# nb-NO: open url
