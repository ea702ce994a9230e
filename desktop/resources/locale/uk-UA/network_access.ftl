# uk-UA: network access
