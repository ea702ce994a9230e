# id-ID: export bundle
