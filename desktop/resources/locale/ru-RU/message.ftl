# ru-RU: message
