# he-IL: main menu

file-menu = קובץ
file-menu-open-file = פתיחת קובץ...
file-menu-open-directory = פתיחת תיקייה...
file-menu-close = סגירה
file-menu-reload = טעינה מחדש
file-menu-exit = יציאה
controls-menu = בקרה
controls-menu-suspend = השהיה
controls-menu-resume = המשך
help-menu = עזרה
help-menu-about = אודות Vindle
view-menu = תצוגה
view-menu-fullscreen = מסך מלא
