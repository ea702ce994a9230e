# bs-BA: path or url field
