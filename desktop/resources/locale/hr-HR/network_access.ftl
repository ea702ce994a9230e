# hr-HR: network access
