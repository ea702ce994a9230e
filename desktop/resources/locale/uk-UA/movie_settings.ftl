# uk-UA: movie settings
