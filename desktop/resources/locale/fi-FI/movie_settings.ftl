# fi-FI: movie settings
