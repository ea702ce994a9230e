# ru-RU: export bundle
