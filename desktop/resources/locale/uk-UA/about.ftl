# uk-UA: about
