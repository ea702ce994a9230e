# fi-FI: open dialog
