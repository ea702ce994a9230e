# bs-BA: volume controls
