# id-ID: network access
