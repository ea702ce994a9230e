# uk-UA: open url
