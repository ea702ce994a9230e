# hr-HR: open url
