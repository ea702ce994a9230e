# tt-RU: network access
