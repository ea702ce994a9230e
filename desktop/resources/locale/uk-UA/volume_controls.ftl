# uk-UA: volume controls
