# ru-RU: movie settings
