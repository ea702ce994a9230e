# pl-PL: preferences

language = Język
