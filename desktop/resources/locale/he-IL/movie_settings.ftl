# he-IL: movie settings

scale-mode-showall-tooltip =
    מגדיל את הסרט ככל האפשר כשכולו נשאר גלוי.

    ייתכן שיופיעו פסים ריקים בצדדים.
