# tt-RU: volume controls
