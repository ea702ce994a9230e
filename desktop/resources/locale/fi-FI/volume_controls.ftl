# fi-FI: volume controls
