# uk-UA: export bundle
