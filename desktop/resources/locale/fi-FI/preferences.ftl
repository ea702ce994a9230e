# fi-FI: preferences

language = Kieli
