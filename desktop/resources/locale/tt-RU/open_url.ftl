# tt-RU: open url
