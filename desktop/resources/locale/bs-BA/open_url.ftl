# bs-BA: open url
