# ru-RU: about
