# hr-HR: volume controls
