# ar-SA: file picker

file-picker-title-open-file = فتح ملف واحد
file-picker-title-open-directory = فتح مجلد
file-picker-filter-all = كل الملفات
