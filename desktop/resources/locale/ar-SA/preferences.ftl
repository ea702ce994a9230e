# ar-SA: preferences

language = اللغة
theme = المظهر
theme-light = فاتح
theme-dark = داكن
gamemode-tooltip =
    يطلب من النظام تفضيل Vindle أثناء تشغيل فيلم.
    يجب تثبيت GameMode ليكون لهذا أي أثر.
