# ru-RU: network access
