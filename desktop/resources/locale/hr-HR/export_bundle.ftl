# hr-HR: export bundle
