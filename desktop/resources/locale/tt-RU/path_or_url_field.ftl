# tt-RU: path or url field
