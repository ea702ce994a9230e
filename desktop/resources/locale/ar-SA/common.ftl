# ar-SA: common

language-name = العربية (السعودية)
start = بدء
save = حفظ
cancel = إلغاء
remove = إزالة
enable = تفعيل
disable = تعطيل
