# tt-RU: open dialog
