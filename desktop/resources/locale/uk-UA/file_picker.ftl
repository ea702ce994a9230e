# uk-UA: file picker
