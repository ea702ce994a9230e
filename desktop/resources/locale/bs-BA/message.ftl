# bs-BA: message
