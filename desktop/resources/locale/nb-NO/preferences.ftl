# nb-NO: preferences

language = Språk
