# ru-RU: open dialog
