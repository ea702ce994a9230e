# ar-SA: main menu

file-menu = ملف
file-menu-open-file = فتح ملف...
file-menu-close = إغلاق
file-menu-exit = خروج
help-menu = مساعدة
help-menu-about = حول Vindle
view-menu = عرض
view-menu-fullscreen = ملء الشاشة
