# sv-SE: preferences

language = Språk
