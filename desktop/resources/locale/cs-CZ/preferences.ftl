# cs-CZ: preferences

language = Jazyk
