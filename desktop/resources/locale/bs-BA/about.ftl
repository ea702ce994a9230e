# bs-BA: about
