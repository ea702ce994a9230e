# uk-UA: message
