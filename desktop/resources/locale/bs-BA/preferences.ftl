# bs-BA: preferences

language = Jezik
