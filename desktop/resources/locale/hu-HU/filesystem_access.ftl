# hu-HU: filesystem access
