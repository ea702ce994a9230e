# bs-BA: open dialog
