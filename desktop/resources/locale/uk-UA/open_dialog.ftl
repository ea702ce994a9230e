# uk-UA: open dialog
