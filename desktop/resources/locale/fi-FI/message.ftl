# fi-FI: message
