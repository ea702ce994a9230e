# he-IL: context menu

context-menu-exit-fullscreen = יציאה ממסך מלא
