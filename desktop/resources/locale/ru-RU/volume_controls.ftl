# ru-RU: volume controls
