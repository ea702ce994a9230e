# hr-HR: movie settings
