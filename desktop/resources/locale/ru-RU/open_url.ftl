# ru-RU: open url
