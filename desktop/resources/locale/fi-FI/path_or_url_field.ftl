# fi-FI: path or url field
