# pt-PT: path or url field

path-or-url-field-open-file = Abrir ficheiro
