# de-DE: path or url field

path-or-url-field-open-file = Datei öffnen
path-or-url-field-open-directory = Ordner öffnen
