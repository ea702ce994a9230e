# bs-BA: network access
