# id-ID: open url
