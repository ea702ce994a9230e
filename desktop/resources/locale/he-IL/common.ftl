# he-IL: common

language-name = עברית (ישראל)
start = התחלה
save = שמירה
cancel = ביטול
remove = הסרה
enable = הפעלה
disable = השבתה
