# hr-HR: filesystem access
