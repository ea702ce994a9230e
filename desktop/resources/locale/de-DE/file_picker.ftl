# de-DE: file picker

file-picker-title-open-file = Eine einzelne Datei öffnen
file-picker-title-open-directory = Einen Ordner öffnen
