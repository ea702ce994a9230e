# ar-SA: context menu

context-menu-exit-fullscreen = الخروج من ملء الشاشة
