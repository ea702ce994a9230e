# hr-HR: file picker
