# id-ID: message
