# he-IL: open dialog
