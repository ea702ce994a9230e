# he-IL: path or url field

path-or-url-field-open-file = פתיחת קובץ
path-or-url-field-open-directory = פתיחת תיקייה
