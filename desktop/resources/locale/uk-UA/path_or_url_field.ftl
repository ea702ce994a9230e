# uk-UA: path or url field
