# ru-RU: filesystem access
