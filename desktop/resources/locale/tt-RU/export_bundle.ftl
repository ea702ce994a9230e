# tt-RU: export bundle
