# ar-SA: path or url field

path-or-url-field-open-file = فتح ملف
path-or-url-field-open-directory = فتح مجلد
