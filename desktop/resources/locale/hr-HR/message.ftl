# hr-HR: message
