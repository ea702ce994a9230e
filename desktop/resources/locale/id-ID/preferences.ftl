# id-ID: preferences

language = Bahasa
