# tt-RU: about
