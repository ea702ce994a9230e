# de-DE: preferences

language = Sprache
theme = Design
theme-light = Hell
theme-dark = Dunkel
