# hr-HR: about
