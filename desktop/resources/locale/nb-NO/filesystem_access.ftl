# nb-NO: filesystem access
