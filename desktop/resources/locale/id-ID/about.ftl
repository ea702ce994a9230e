# id-ID: about
