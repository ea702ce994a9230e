# ru-RU: path or url field
