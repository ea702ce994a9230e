# fi-FI: network access
