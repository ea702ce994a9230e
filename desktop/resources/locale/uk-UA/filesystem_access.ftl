# uk-UA: filesystem access
