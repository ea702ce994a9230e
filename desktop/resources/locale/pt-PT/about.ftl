# pt-PT: about
