# nb-NO: export bundle
