# ar-SA: movie settings

scale-mode-exactfit-tooltip =
    يمدّ الفيلم ليملأ النافذة تمامًا.

    قد يبدو الفيلم مضغوطًا أو ممدودًا.
