# bs-BA: export bundle
