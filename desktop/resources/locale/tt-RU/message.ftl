# tt-RU: message
