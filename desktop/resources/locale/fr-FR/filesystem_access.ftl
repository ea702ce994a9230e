# fr-FR: filesystem access
