# he-IL: preferences

language = שפה
theme = ערכת נושא
theme-light = בהירה
theme-dark = כהה
gamemode-tooltip =
    מבקש מהמערכת להעדיף את Vindle בזמן שסרט מתנגן.
    יש להתקין את GameMode כדי שתהיה לכך השפעה.
