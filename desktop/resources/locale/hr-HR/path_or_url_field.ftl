# hr-HR: path or url field
