# fi-FI: open url
