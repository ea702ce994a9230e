# hr-HR: preferences

language = Jezik
