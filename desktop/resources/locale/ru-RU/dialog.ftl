# ru-RU: dialog

dialog-ok = ОК
dialog-cancel = Отмена
