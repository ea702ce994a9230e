# id-ID: path or url field
