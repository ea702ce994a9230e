# he-IL: file picker

file-picker-title-open-file = פתיחת קובץ יחיד
file-picker-title-open-directory = פתיחת תיקייה
file-picker-filter-supported = כל הקבצים הנתמכים
file-picker-filter-swf = SWF (*.swf)
file-picker-filter-all = כל הקבצים
file-picker-select-root-movie-title = בחירת סרט ראשי
file-picker-select-root-movie-message = בחרו את הסרט הראשי מהתיקייה שנפתחה.
file-picker-select-root-movie-select = בחירה
