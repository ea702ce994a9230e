# ru-RU: file picker
