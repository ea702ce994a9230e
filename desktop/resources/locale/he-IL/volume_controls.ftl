# he-IL: volume controls

volume-controls-mute = השתקה
volume-controls-volume = עוצמת קול
