# nb-NO: about
