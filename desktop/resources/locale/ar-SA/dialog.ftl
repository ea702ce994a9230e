# ar-SA: dialog

dialog-ok = موافق
dialog-cancel = إلغاء
