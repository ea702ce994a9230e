# he-IL: dialog

dialog-ok = אישור
dialog-cancel = ביטול
