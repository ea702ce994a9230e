# de-DE: volume controls
