# id-ID: volume controls
